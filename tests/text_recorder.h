/*
 * Gives QPainter a paint engine that draws nothing and appends each text item to a list with its
 * position and font. Transform changes arrive through updateState and are kept; drawTextItem
 * applies the latest one, so recorded positions are in device coordinates. The size comes from the
 * constructor and the resolution is fixed at 96 dpi, which keeps layout independent of the screen.
 */
#pragma once

// A paint device that keeps the texts drawn on it and where, so a test can check where a
// widget puts its text without reading pixels.

#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QString>
#include <QTextItem>

namespace vt::test {

class TextRecorder : public QPaintDevice {
  public:
    struct Drawn {
        QString text;
        QPointF at;  // the left end of the base line
        QFont font;
    };
    // Nothing clears this between paintings, so a second one appends to the first.
    QList<Drawn> drawn;

    TextRecorder(int width, int height) : engine_(this), width_(width), height_(height) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return width_;
            case PdmHeight:
                return height_;
            case PdmWidthMM:
                // 25.4 mm to 96 pixels, in whole numbers: 960 pixels give 254 mm.
                return width_ * 254 / 960;
            case PdmHeightMM:
                return height_ * 254 / 960;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        // Claiming every feature keeps QPainter from emulating missing ones, so text arrives as
        // text items.
        explicit Engine(TextRecorder* owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override {
            // The state is valid only for the parts flagged as changed, hence the test.
            if (changed.state() & DirtyTransform) transform_ = changed.transform();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            // After translate(10, 20), text drawn at (5, 12) is recorded at (15, 32).
            owner_->drawn.append({item.text(), transform_.map(p), item.font()});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRect*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        Type type() const override { return User; }

      private:
        TextRecorder* owner_;
        QTransform transform_;
    };
    // Mutable because paintEngine() is const but must return a pointer to a non-const engine.
    mutable Engine engine_;
    int width_, height_;
};

}  // namespace vt::test
